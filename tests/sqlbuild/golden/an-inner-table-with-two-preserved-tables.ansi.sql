SELECT 
  a.x
FROM 
  t1 a
  CROSS JOIN t2 b
  LEFT OUTER JOIN t3 c ON a.k = c.k AND b.j = c.j, 
  t4 d