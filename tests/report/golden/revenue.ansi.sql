SELECT 
  c.name, 
  c.city, 
  COUNT (o.order_id), 
  SUM (o.total), 
  MAX (o.order_date)
FROM 
  customers c
  LEFT OUTER JOIN dbo.orders o ON c.customer_id = o.customer_id AND o.order_date BETWEEN {ts '1999-01-01 00:00:00.000'} AND {ts '1999-06-30 23:59:59.000'}
WHERE 
   (  ( c.city = 'München' AND 
  c.rating >= 4 ) OR 
 c.city IN ( 'Berlin','Köln' ) ) 
GROUP BY 
  c.city, 
  c.name
HAVING 
  SUM (o.total) > 2500
ORDER BY 
  SUM (o.total) DESC 
