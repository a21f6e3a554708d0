SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.m = b.m
  CROSS JOIN t4 d
  LEFT OUTER JOIN t3 c ON b.j = c.j AND c.k = d.k